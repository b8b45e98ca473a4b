# Makes the per-target resource files from the one export list and the one string table in fax/resources/:
#   fax.map      POSIX version script: the exports global, everything else local
#   fax.def      Windows module definition: every export at its ordinal, names undecorated
#   strings.inc  C initialiser lines { id, "text" } for the POSIX string note
#   strings.rc   Windows STRINGTABLE
set(FAX_RESOURCE_DIR ${PROJECT_SOURCE_DIR}/fax/resources)
set(FAX_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)

file(STRINGS ${FAX_RESOURCE_DIR}/exports.txt fax_export_lines REGEX "^[0-9]+ ")
set(fax_map "{\n  global:\n")
set(fax_def "LIBRARY fax.dll\nEXPORTS\n")
set(FAX_EXPORT_NAMES "")
foreach(line IN LISTS fax_export_lines)
  string(REGEX MATCH "^([0-9]+) ([A-Za-z_]+)$" _ "${line}")
  string(APPEND fax_map "    ${CMAKE_MATCH_2};\n")
  string(APPEND fax_def "  ${CMAKE_MATCH_2} @${CMAKE_MATCH_1}\n")
  list(APPEND FAX_EXPORT_NAMES ${CMAKE_MATCH_2})
endforeach()
string(APPEND fax_map "  local:\n    *;\n};\n")
file(CONFIGURE OUTPUT ${FAX_GENERATED_DIR}/fax.map CONTENT "${fax_map}" @ONLY)
file(CONFIGURE OUTPUT ${FAX_GENERATED_DIR}/fax.def CONTENT "${fax_def}" @ONLY)

file(STRINGS ${FAX_RESOURCE_DIR}/strings.txt fax_string_lines REGEX "^[0-9]+\t")
set(fax_inc "")
set(fax_rc "STRINGTABLE\nBEGIN\n")
foreach(line IN LISTS fax_string_lines)
  string(REGEX MATCH "^([0-9]+)\t(.*)$" _ "${line}")
  string(APPEND fax_inc "{${CMAKE_MATCH_1}, \"${CMAKE_MATCH_2}\"},\n")
  string(APPEND fax_rc "  ${CMAKE_MATCH_1}, \"${CMAKE_MATCH_2}\"\n")
endforeach()
string(APPEND fax_rc "END\n")
file(CONFIGURE OUTPUT ${FAX_GENERATED_DIR}/strings.inc CONTENT "${fax_inc}" @ONLY)
file(CONFIGURE OUTPUT ${FAX_GENERATED_DIR}/strings.rc CONTENT "${fax_rc}" @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${FAX_RESOURCE_DIR}/exports.txt ${FAX_RESOURCE_DIR}/strings.txt)
