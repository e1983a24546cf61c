# A folder that stands below another includes nothing from it: no file of SOURCES has an include
# that begins with one of the folders named in FORBIDDEN ("device/", ...).
#
#   cmake -DSOURCES="file;file;..." -DFORBIDDEN="device/;..." -P CheckNoIncludesOf.cmake
set(upward)
foreach(source ${SOURCES})
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]*/")
    foreach(line ${includes})
        foreach(folder ${FORBIDDEN})
            if(line MATCHES "\"${folder}")
                string(STRIP "${line}" line)
                list(APPEND upward "${source}: ${line}")
            endif()
        endforeach()
    endforeach()
endforeach()
if(upward)
    foreach(line ${upward})
        message(NOTICE "${line}")
    endforeach()
    message(FATAL_ERROR "A folder includes from a folder above it (listed above)")
endif()
