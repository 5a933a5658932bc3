# Shipping the kit's shared libraries: versioned file names and SONAMEs, a
# named symbol version node, installation under GNUInstallDirs, the CMake
# package (find_package(QELKit), targets QELKit::<name>) and a pkg-config file
# per library.
#
#   qel_kit_library(<target>
#     EXPORTS <pattern>... |   the C functions the version node makes global
#     NAMESPACE <ns>           or: a C++ library, whose symbols in namespace <ns>
#                              (functions, data, vtables, type information) are global
#     [HEADERS <file>...]      public headers in C and C++, installed into
#                              <includedir>/QELKit at their path below the
#                              module's include folder
#     [CXX_HEADERS <file>...]  public headers for C++ only, installed the same way
#     [DESCRIPTION <text>]     the pkg-config description
#     [REQUIRES <module>...])  pkg-config modules the library's users need as well
#
# A library that requires Qt6Widgets goes into the package's Qt part
# (QELKitQtTargets.cmake), which the package loads only where Qt 6 Widgets is
# found; the others (QELKitTargets.cmake) serve C projects as well.
#
# Everything else stays inside the library. A module calls it once for its
# library after defining it; nothing else is needed for the library to install
# and to appear in the package.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(QEL_KIT_CMAKE_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(QEL_KIT_INCLUDE_SUBDIR QELKit)
set(QEL_KIT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/QELKit)

# A shared library of the kit must resolve every symbol it uses at link time.
# Clang links its sanitizer runtime into programs only, so a sanitized shared
# library leaves the runtime's symbols to the program: the check is skipped there.
function(qel_no_undefined target)
  if(NOT (QEL_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang"))
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

# Source-tree include directories become build-only; installed consumers see
# <includedir>/QELKit instead.
function(qel_kit_install_interface target)
  get_target_property(dirs ${target} INTERFACE_INCLUDE_DIRECTORIES)
  set(wrapped)
  if(dirs)
    foreach(dir IN LISTS dirs)
      if(dir MATCHES "^\\$<")
        list(APPEND wrapped "${dir}")
      else()
        list(APPEND wrapped "$<BUILD_INTERFACE:${dir}>")
      endif()
    endforeach()
  endif()
  list(APPEND wrapped "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/${QEL_KIT_INCLUDE_SUBDIR}>")
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${wrapped}")
endfunction()

# The mangled-name patterns of every symbol of a C++ namespace ("qel::ui"):
# functions and data (const members too), vtables, type information and its
# names, thunks, local statics and their guards.
function(qel_kit_namespace_patterns ns out)
  string(REPLACE "::" ";" parts "${ns}")
  set(nested "")
  foreach(part IN LISTS parts)
    string(LENGTH "${part}" n)
    string(APPEND nested "${n}${part}")
  endforeach()
  set(patterns)
  foreach(prefix _ZN _ZNK _ZTVN _ZTIN _ZTSN _ZTh*N _ZTv*N _ZTc*N _ZZN _ZZNK _ZGVZN _ZGVN)
    list(APPEND patterns "${prefix}${nested}*")
  endforeach()
  set(${out} ${patterns} PARENT_SCOPE)
endfunction()

# Installs public headers at their path below the include folder they sit in
# (".../include/qel/window.h" -> <includedir>/QELKit/qel/window.h) and lists them
# for the check that each compiles on its own (tests/CMakeLists.txt).
function(qel_kit_install_headers target property)
  if(NOT ARGN)
    return()
  endif()
  foreach(header IN LISTS ARGN)
    get_filename_component(header ${header} ABSOLUTE)
    string(FIND "${header}" "/include/" at REVERSE)
    if(at LESS 0)
      message(FATAL_ERROR "${target}: public header ${header} is not in an include folder")
    endif()
    math(EXPR at "${at} + 9")
    string(SUBSTRING "${header}" ${at} -1 relative)
    get_filename_component(subdir "${relative}" DIRECTORY)
    install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${QEL_KIT_INCLUDE_SUBDIR}/${subdir})
    set_property(GLOBAL APPEND PROPERTY ${property} ${header})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY QEL_KIT_PUBLIC_HEADER_TARGETS ${target})
endfunction()

function(qel_kit_library target)
  cmake_parse_arguments(L "" "DESCRIPTION;NAMESPACE" "EXPORTS;HEADERS;CXX_HEADERS;REQUIRES" ${ARGN})
  if(L_NAMESPACE)
    qel_kit_namespace_patterns(${L_NAMESPACE} namespace_patterns)
    list(APPEND L_EXPORTS ${namespace_patterns})
  endif()
  if(NOT L_EXPORTS)
    message(FATAL_ERROR "qel_kit_library(${target}): name the exports (EXPORTS or NAMESPACE)")
  endif()
  string(TOUPPER "${target}_${PROJECT_VERSION_MAJOR}" node)

  # libX.so -> libX.so.1 -> libX.so.1.0; every exported symbol carries the node.
  set(script ${CMAKE_BINARY_DIR}/symbol-versions/${target}.map)
  list(JOIN L_EXPORTS ";\n    " globals)
  file(CONFIGURE OUTPUT ${script} CONTENT "${node} {\n  global:\n    ${globals};\n  local:\n    *;\n};\n")
  set_target_properties(${target} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}
    LINK_DEPENDS ${script}
    # Installed libraries find each other beside themselves, never in the build tree.
    INSTALL_RPATH "$ORIGIN")
  target_link_options(${target} PRIVATE -Wl,--version-script=${script})
  qel_no_undefined(${target})
  qel_kit_install_interface(${target})

  set(export_set QELKitTargets)
  if("Qt6Widgets" IN_LIST L_REQUIRES)
    set(export_set QELKitQtTargets)
  endif()
  install(TARGETS ${target} EXPORT ${export_set}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  qel_kit_install_headers(${target} QEL_KIT_PUBLIC_HEADERS ${L_HEADERS})
  qel_kit_install_headers(${target} QEL_KIT_PUBLIC_CXX_HEADERS ${L_CXX_HEADERS})

  if(L_DESCRIPTION)
    set(QEL_PC_NAME ${target})
    set(QEL_PC_DESCRIPTION "${L_DESCRIPTION}")
    set(QEL_PC_LIB ${target})
    list(JOIN L_REQUIRES " " QEL_PC_REQUIRES)
    # Relative to the file itself, so that the installed tree can be moved.
    file(RELATIVE_PATH QEL_PC_PREFIX_FROM_PCDIR ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
    string(REGEX REPLACE "/$" "" QEL_PC_PREFIX_FROM_PCDIR "${QEL_PC_PREFIX_FROM_PCDIR}")
    configure_file(${QEL_KIT_CMAKE_SOURCE_DIR}/qelkit.pc.in ${CMAKE_BINARY_DIR}/pkgconfig/${target}.pc @ONLY)
    install(FILES ${CMAKE_BINARY_DIR}/pkgconfig/${target}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  endif()
endfunction()

# A program shipped with the kit: installed into <bindir>, finding the kit's
# libraries in <libdir> relative to itself.
function(qel_kit_program target)
  file(RELATIVE_PATH libdir ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${libdir}")
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

# The package files; called once, after every module has added its libraries.
function(qel_kit_package)
  install(EXPORT QELKitTargets NAMESPACE QELKit:: DESTINATION ${QEL_KIT_CMAKE_DIR})
  install(EXPORT QELKitQtTargets NAMESPACE QELKit:: DESTINATION ${QEL_KIT_CMAKE_DIR})
  configure_package_config_file(${QEL_KIT_CMAKE_SOURCE_DIR}/QELKitConfig.cmake.in
    ${CMAKE_BINARY_DIR}/QELKitConfig.cmake INSTALL_DESTINATION ${QEL_KIT_CMAKE_DIR})
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/QELKitConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_BINARY_DIR}/QELKitConfig.cmake ${CMAKE_BINARY_DIR}/QELKitConfigVersion.cmake
    DESTINATION ${QEL_KIT_CMAKE_DIR})
endfunction()
