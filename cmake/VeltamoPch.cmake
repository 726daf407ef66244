# One precompiled wxWidgets header for the whole tree, and one for its tests.
# A PUBLIC header on vltprogram would make CMake compile a private copy (about
# 200 MB and half a minute each) for every executable that links it; instead
# every such executable reuses vltprogram's, and every test target the tests'
# own.

# Whether <target> links a library whose name matches the regular expression
# <wanted>, itself or through our static and object libraries.
function(_veltamo_links target wanted out)
  set(result FALSE)
  get_target_property(libs ${target} LINK_LIBRARIES)
  if(libs)
    foreach(lib IN LISTS libs)
      if(lib MATCHES "${wanted}")
        set(result TRUE)
        break()
      endif()
      if(TARGET ${lib} AND NOT lib MATCHES "::")
        get_target_property(kind ${lib} TYPE)
        if(kind STREQUAL "STATIC_LIBRARY" OR kind STREQUAL "OBJECT_LIBRARY")
          _veltamo_links(${lib} "${wanted}" sub)
          if(sub)
            set(result TRUE)
            break()
          endif()
        endif()
      endif()
    endforeach()
  endif()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

function(_veltamo_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _veltamo_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Every target under tests/ that links GoogleTest reuses one of the tests' own
# headers (vlt_test_pch where it links vltprogram, vlt_test_pch_plain where it
# links neither it nor wxWidgets; see tests/support/CMakeLists.txt); every
# other target that links vltprogram reuses vltprogram's. Call once, after every target is defined.
function(veltamo_share_pch)
  _veltamo_collect_targets(${CMAKE_SOURCE_DIR} targets)
  foreach(t IN LISTS targets)
    if(t MATCHES "^(vltprogram|vlt_test_pch|vlt_test_pch_plain)$")
      continue()
    endif()
    get_target_property(kind ${t} TYPE)
    if(NOT kind STREQUAL "EXECUTABLE" AND NOT kind STREQUAL "STATIC_LIBRARY" AND NOT kind STREQUAL "OBJECT_LIBRARY")
      continue()
    endif()
    # A target with a sanitizer of its own (in a tree without one) cannot use
    # a header compiled without it.
    get_target_property(options ${t} COMPILE_OPTIONS)
    if(NOT VELTAMO_SANITIZE AND options MATCHES "-fsanitize")
      continue()
    endif()
    set(uses FALSE)
    set(wx FALSE)
    if(TARGET vltprogram)
      _veltamo_links(${t} "^vltprogram$" uses)
      _veltamo_links(${t} "^(vltprogram|veltamo_wx)$" wx)
    endif()
    set(test FALSE)
    get_target_property(dir ${t} SOURCE_DIR)
    if(TARGET vlt_test_pch_plain AND dir MATCHES "^${CMAKE_SOURCE_DIR}/tests(/|$)")
      # GoogleTest's definitions are part of the tests' header: a helper
      # without them would not get it.
      _veltamo_links(${t} "^GTest::gtest(_main)?$" test)
    endif()
    if(test)
      if(uses)
        target_precompile_headers(${t} REUSE_FROM vlt_test_pch)
      elseif(NOT wx)
        target_precompile_headers(${t} REUSE_FROM vlt_test_pch_plain)
      else()
        # the toolkit's definitions without the program's: neither fits
        continue()
      endif()
    elseif(uses)
      target_precompile_headers(${t} REUSE_FROM vltprogram)
    else()
      continue()
    endif()
    # The header was compiled as library code (-fPIC); GCC refuses it for
    # -fPIE code, so the executables compile their own sources the same way.
    if(kind STREQUAL "EXECUTABLE")
      target_compile_options(${t} PRIVATE -fPIC)
    endif()
  endforeach()
endfunction()
