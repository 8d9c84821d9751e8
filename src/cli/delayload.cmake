# Makes a delay-import library of a DLL from its import library (cmake -P): the DLL is loaded
# at the first call of one of its functions, not when the program starts. Only the functions
# go in: a program that uses one of the DLL's data (a class's vtable or meta object) finds it
# missing when it is linked, rather than reading it unresolved when it runs.
#   -DNM=… -DDLLTOOL=… -DIMPORT_LIB=libQt6Gui.a -DDLL=Qt6Gui.dll -DOUTPUT=libQt6Gui_delay.a
execute_process(COMMAND "${NM}" "${IMPORT_LIB}" OUTPUT_VARIABLE symbols ERROR_QUIET
                COMMAND_ERROR_IS_FATAL ANY)
# An import library has a thunk ("T name") for each function and only the import pointer
# ("I __imp_name") for a datum.
string(REGEX MATCHALL " T [A-Za-z0-9_]+" thunks "${symbols}")
list(REMOVE_DUPLICATES thunks)
list(TRANSFORM thunks REPLACE "^ T " "    ")
list(JOIN thunks "\n" exports)
if(exports STREQUAL "")
    message(FATAL_ERROR "${IMPORT_LIB}: no functions found")
endif()
get_filename_component(folder "${OUTPUT}" DIRECTORY)
get_filename_component(def "${OUTPUT}" NAME_WE)
set(def "${folder}/${def}.def")
file(WRITE "${def}" "LIBRARY \"${DLL}\"\nEXPORTS\n${exports}")
execute_process(COMMAND "${DLLTOOL}" --input-def "${def}" --dllname "${DLL}"
                        --output-delaylib "${OUTPUT}"
                COMMAND_ERROR_IS_FATAL ANY)
