# The product's name, maker and version from product.txt, the one place they are written.
# Gives PRODUCT_NAME, PRODUCT_MAKER, PRODUCT_VERSION (major.minor.build) and the INTERFACE
# library marvessa_product, whose generated header product.h holds them for the version
# resource and the program.
file(STRINGS ${CMAKE_SOURCE_DIR}/product.txt product_lines REGEX "^[a-z]+=")
foreach(line IN LISTS product_lines)
  string(REGEX MATCH "^([a-z]+)=(.*)$" _ "${line}")
  string(TOUPPER "${CMAKE_MATCH_1}" key)
  set(PRODUCT_${key} "${CMAKE_MATCH_2}")
endforeach()
if(NOT PRODUCT_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
  message(FATAL_ERROR "product.txt: version must be major.minor.build, not '${PRODUCT_VERSION}'")
endif()
set(PRODUCT_VERSION_COMMAS "${CMAKE_MATCH_1},${CMAKE_MATCH_2},${CMAKE_MATCH_3},0")
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/product.txt)

configure_file(${CMAKE_SOURCE_DIR}/cmake/product.h.in ${CMAKE_BINARY_DIR}/generated/product.h @ONLY)
add_library(marvessa_product INTERFACE)
target_include_directories(marvessa_product INTERFACE ${CMAKE_BINARY_DIR}/generated)
