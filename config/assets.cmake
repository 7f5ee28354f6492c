add_library(velko_assets STATIC "${CMAKE_CURRENT_LIST_DIR}/assets.cpp")
target_link_libraries(velko_assets PUBLIC velko_common)
