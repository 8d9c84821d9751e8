// The precompiled headers of the window tests are made with this empty source.
