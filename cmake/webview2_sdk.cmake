# The WebView2 SDK (headers and the loader DLL) from its NuGet package, restored into the build
# tree by the ordinary client at configure time. Nothing of the SDK is kept in the source tree.
#
# Gives: the target velko_webview2_sdk (the SDK's include folder, as system headers, and the
# interface version the environment options ask for) and VELKO_WEBVIEW2_LOADER_DLL (the x64
# loader, shipped beside the program).
include_guard(GLOBAL)

set(VELKO_WEBVIEW2_SDK_VERSION "1.0.4314.35" CACHE STRING "Version of the NuGet package Microsoft.Web.WebView2")

set(_wv2_root "${CMAKE_BINARY_DIR}/_deps/webview2")
set(_wv2_packages "${_wv2_root}/packages")
string(TOLOWER "${VELKO_WEBVIEW2_SDK_VERSION}" _wv2_version)
set(_wv2_native "${_wv2_packages}/microsoft.web.webview2/${_wv2_version}/build/native")

if(NOT EXISTS "${_wv2_native}/include/WebView2.h")
  find_program(VELKO_DOTNET dotnet REQUIRED)
  # A project that only exists to be restored: its one reference brings the package.
  file(WRITE "${_wv2_root}/fetch/fetch.csproj"
"<Project Sdk=\"Microsoft.NET.Sdk\">
  <PropertyGroup><TargetFramework>net8.0</TargetFramework></PropertyGroup>
  <ItemGroup><PackageReference Include=\"Microsoft.Web.WebView2\" Version=\"${VELKO_WEBVIEW2_SDK_VERSION}\" /></ItemGroup>
</Project>
")
  message(STATUS "Restoring Microsoft.Web.WebView2 ${VELKO_WEBVIEW2_SDK_VERSION}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1
            DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1 "DOTNET_CLI_HOME=${_wv2_root}/home"
            "${VELKO_DOTNET}" restore "${_wv2_root}/fetch/fetch.csproj" --packages "${_wv2_packages}"
    RESULT_VARIABLE _wv2_result
    OUTPUT_VARIABLE _wv2_output
    ERROR_VARIABLE _wv2_output)
  if(NOT _wv2_result EQUAL 0 OR NOT EXISTS "${_wv2_native}/include/WebView2.h")
    message(FATAL_ERROR "Restoring the WebView2 SDK failed:\n${_wv2_output}")
  endif()
endif()

# The header includes "EventToken.h"; mingw-w64 ships it in lower case only.
set(_wv2_shim "${_wv2_root}/shim")
file(WRITE "${_wv2_shim}/EventToken.h.in" "#include <eventtoken.h>\n")
configure_file("${_wv2_shim}/EventToken.h.in" "${_wv2_shim}/EventToken.h" COPYONLY)

# The environment is asked for at least the runtime the SDK's interfaces were made for.
file(STRINGS "${_wv2_native}/include/WebView2EnvironmentOptions.h" _wv2_target
     REGEX "#define CORE_WEBVIEW_TARGET_PRODUCT_VERSION L\"[0-9.]+\"")
string(REGEX REPLACE ".*L\"([0-9.]+)\".*" "\\1" _wv2_target "${_wv2_target}")
if(NOT _wv2_target MATCHES "^[0-9.]+$")
  message(FATAL_ERROR "No CORE_WEBVIEW_TARGET_PRODUCT_VERSION in the WebView2 SDK")
endif()

add_library(velko_webview2_sdk INTERFACE)
target_include_directories(velko_webview2_sdk SYSTEM INTERFACE "${_wv2_shim}" "${_wv2_native}/include")
target_compile_definitions(velko_webview2_sdk INTERFACE "VELKO_WEBVIEW2_TARGET_VERSION=L\"${_wv2_target}\"")
set(VELKO_WEBVIEW2_LOADER_DLL "${_wv2_native}/x64/WebView2Loader.dll" CACHE INTERNAL "The WebView2 loader shipped beside the program")
# The package's own folder, where its licence is.
set(VELKO_WEBVIEW2_SDK_DIR "${_wv2_packages}/microsoft.web.webview2/${_wv2_version}" CACHE INTERNAL "The restored WebView2 SDK package")
