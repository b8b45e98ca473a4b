# Writes gdk-pixbuf-query-loaders' cache entry for one loader:
# cmake -DQUERY= -DLOADER= -DOUTPUT= [-DCHILD_ENV="NAME=value ..."] -P this.
separate_arguments(environment UNIX_COMMAND "${CHILD_ENV}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${environment} ${QUERY} ${LOADER}
                OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${QUERY} failed on ${LOADER}: ${result}")
endif()
