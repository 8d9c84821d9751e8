# Fails when the program still imports one of the DLLs it should load at their first call
# (cmake -P): -DOBJDUMP=… -DPROGRAM=vtk290-cli.exe -DDELAYED=Qt6Gui.dll,Qt6Svg.dll
execute_process(COMMAND "${OBJDUMP}" -p "${PROGRAM}" OUTPUT_VARIABLE headers
                COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "," ";" delayed "${DELAYED}")
if(delayed STREQUAL "")
    message(FATAL_ERROR "no DLLs to check")
endif()
foreach(dll IN LISTS delayed)
    if(headers MATCHES "DLL Name: ${dll}")
        message(FATAL_ERROR "${PROGRAM} imports ${dll} at its start: it uses the DLL's data")
    endif()
endforeach()
