add_library(velko_policy STATIC "${CMAKE_CURRENT_LIST_DIR}/access_policy.cpp")
target_link_libraries(velko_policy PUBLIC velko_urlpattern)
