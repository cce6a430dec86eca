# Checks that each shared library given in LIBS (";"-separated) defines exactly the twelve
# functions of the transport in its dynamic symbol table. Run with cmake -P.
set(expected
  CVBulkInEP1_GetData CVBulkInEP2_GetRawData CVBulkInEP2_GetRawData2 CVBulkOutEP1_SendData
  CVCypressDevices CVOpenDevice CVOurDevices CVReConnectDevice CVResetDevice
  CVSetEPParameters CVUSBInit CVUSBUnInit)
list(SORT expected)

foreach(lib ${LIBS})
  execute_process(COMMAND ${NM} -D --defined-only ${lib}
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${lib}")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${out}")
  set(names "")
  foreach(line ${lines})
    string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] +" "" name "${line}")
    list(APPEND names ${name})
  endforeach()
  list(SORT names)
  if(NOT names STREQUAL expected)
    message(FATAL_ERROR "${lib} exports\n  ${names}\nexpected\n  ${expected}")
  endif()
endforeach()
