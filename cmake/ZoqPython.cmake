# The Python package, built for Debian's interpreter (whose numpy and
# pybind11 the packages match) when its development files are there. An
# instrumented build leaves it out: a sanitized extension cannot load into
# the uninstrumented interpreter.
if(NOT ZOQ_BUILD_PYTHON)
  return()
endif()
get_directory_property(zoq_compile_options COMPILE_OPTIONS)
if(ZOQ_SANITIZE OR "${zoq_compile_options};${CMAKE_CXX_FLAGS}" MATCHES "-fsanitize")
  message(STATUS "Python package: left out of an instrumented build")
  return()
endif()

if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "The interpreter the Python package is built for")
endif()
find_package(Python3 COMPONENTS Interpreter Development.Module NumPy QUIET)
if(Python3_FOUND)
  set(PYBIND11_FINDPYTHON ON)
  find_package(pybind11 CONFIG QUIET)
endif()
if(NOT Python3_FOUND OR NOT pybind11_FOUND)
  if(ZOQ_PYTHON_CARRIES_LIBRARIES)
    message(FATAL_ERROR "The Python package needs python3-dev, python3-pybind11 and python3-numpy for ${Python3_EXECUTABLE}")
  endif()
  message(STATUS "Python package: left out (needs python3-dev, python3-pybind11 and python3-numpy)")
  return()
endif()

# The interpreter's own folder for packages under the install prefix, relative
# to it: Debian's system folder for /usr, its local one for any other prefix
# (on the path under /usr/local; elsewhere name it in PYTHONPATH).
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(zoq_python_scheme deb_system)
else()
  set(zoq_python_scheme posix_local)
endif()
execute_process(
  COMMAND ${Python3_EXECUTABLE} -c
    "import sys, sysconfig, os
scheme = '${zoq_python_scheme}' if '${zoq_python_scheme}' in sysconfig.get_scheme_names() else 'posix_prefix'
base = '/usr/local' if scheme == 'posix_local' else sys.base_prefix
print(os.path.relpath(sysconfig.get_path('platlib', scheme), base))"
  OUTPUT_VARIABLE zoq_python_dir OUTPUT_STRIP_TRAILING_WHITESPACE)
set(ZOQ_PYTHON_INSTALL_DIR "${zoq_python_dir}" CACHE STRING "Where cmake --install puts the package, relative to the prefix")
message(STATUS "Python package: for ${Python3_EXECUTABLE}, installed under <prefix>/${ZOQ_PYTHON_INSTALL_DIR}")
add_subdirectory(python)
