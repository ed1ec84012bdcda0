# What `cmake --install` lays out under the prefix, in three components:
#   runtime      libondrix (its versioned file and soname link) and libvltr
#   python       the veltralib module
#   development  the headers, libondrix's link name, the CMake package
#                (find_package(Ondrix), target Ondrix::ondrix) and ondrix.pc
# A wheel takes runtime and python only (pyproject.toml).  Test and bench
# programs have no install rules.
include(CMakePackageConfigHelpers)

# A virtual environment's layout, so that a prefix that is a venv imports the
# module as it stands; Debian's interpreter reads /usr/local through
# lib/python3.X/dist-packages instead.
set(ONDRIX_PYTHON_INSTALL_DIR "lib/python${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}/site-packages"
    CACHE STRING "Folder of the veltralib module, relative to the install prefix")

if(SKBUILD)
  # A wheel: the module at the top of site-packages, the libraries in the
  # wheel's data, which pip puts under the environment's prefix.  There they
  # stand as a prefix install puts them: prefix/lib beside
  # prefix/lib/pythonX.Y/site-packages.
  set(ONDRIX_LIBRARY_DESTINATION ${SKBUILD_DATA_DIR}/lib)
  set(ONDRIX_MODULE_DESTINATION ${SKBUILD_PLATLIB_DIR})
  set(ONDRIX_MODULE_RPATH "$ORIGIN/../..")
else()
  set(ONDRIX_LIBRARY_DESTINATION ${CMAKE_INSTALL_LIBDIR})
  set(ONDRIX_MODULE_DESTINATION ${ONDRIX_PYTHON_INSTALL_DIR})
  cmake_path(ABSOLUTE_PATH ONDRIX_PYTHON_INSTALL_DIR BASE_DIRECTORY ${CMAKE_INSTALL_PREFIX} OUTPUT_VARIABLE module_dir)
  cmake_path(ABSOLUTE_PATH CMAKE_INSTALL_LIBDIR BASE_DIRECTORY ${CMAKE_INSTALL_PREFIX} OUTPUT_VARIABLE library_dir)
  file(RELATIVE_PATH module_to_libraries ${module_dir} ${library_dir})
  string(REGEX REPLACE "/$" "" module_to_libraries "${module_to_libraries}")
  set(ONDRIX_MODULE_RPATH "$ORIGIN/${module_to_libraries}")
endif()

install(TARGETS ondrix EXPORT OndrixTargets
  LIBRARY DESTINATION ${ONDRIX_LIBRARY_DESTINATION} COMPONENT runtime NAMELINK_COMPONENT development)
# The library needs it beside itself: it holds OpenBLAS's thread count
# before OpenBLAS starts.
install(TARGETS ondrix_blas_start LIBRARY DESTINATION ${ONDRIX_LIBRARY_DESTINATION} COMPONENT runtime)
install(FILES ${PROJECT_SOURCE_DIR}/include/ondrix.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

# The CMake package: the shared library's own dependencies (MUMPS, OpenBLAS,
# LAPACK, Clp, OpenMP) are private and stay out of the exported target.
set(ONDRIX_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Ondrix)
install(EXPORT OndrixTargets NAMESPACE Ondrix:: DESTINATION ${ONDRIX_PACKAGE_DIR} COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/OndrixConfig.cmake.in ${PROJECT_BINARY_DIR}/OndrixConfig.cmake
  INSTALL_DESTINATION ${ONDRIX_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/OndrixConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/OndrixConfig.cmake ${PROJECT_BINARY_DIR}/OndrixConfigVersion.cmake
  DESTINATION ${ONDRIX_PACKAGE_DIR} COMPONENT development)

# ondrix.pc names the prefix, which `cmake --install --prefix` may choose
# after configuring: it is written at install time.
install(CODE "
  set(ONDRIX_PC_TEMPLATE \"${CMAKE_CURRENT_LIST_DIR}/ondrix.pc.in\")
  set(ONDRIX_PC_FILE \"${PROJECT_BINARY_DIR}/ondrix.pc\")
  set(ONDRIX_PC_VERSION \"${PROJECT_VERSION}\")
  set(ONDRIX_PC_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(ONDRIX_PC_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/write_pkgconfig.cmake\")"
  COMPONENT development)
