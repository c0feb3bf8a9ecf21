# The browser page (make web): the exact engine compiled to WebAssembly by
# emscripten as one module that carries its binary inside
# (vantrel-engine.js: it loads in a browser, a Web Worker and node alike),
# and index.html, the page with its style, script and that module pasted
# in, so that it opens from a file with no server and no network.
add_executable(vantrel-engine src/web/engine.cc)
target_link_libraries(vantrel-engine PRIVATE vantrel_exact)
set_target_properties(vantrel-engine PROPERTIES SUFFIX .js)
target_link_options(vantrel-engine PRIVATE
  -sMODULARIZE=1 -sEXPORT_NAME=createVantrelEngine -sSINGLE_FILE=1
  -sENVIRONMENT=web,worker,node -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=4GB -sINITIAL_MEMORY=64MB
  "-sEXPORTED_FUNCTIONS=[_vantrel_web_answer,_vantrel_web_percent,_vantrel_web_options_help]"
  "-sEXPORTED_RUNTIME_METHODS=[ccall,FS]")
set(vantrel_page_sources page.html page.css page.js worker.js assemble.py)
list(TRANSFORM vantrel_page_sources PREPEND ${CMAKE_SOURCE_DIR}/src/web/)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/index.html
  COMMAND ${VANTREL_TOOLS_PYTHON} -B ${CMAKE_SOURCE_DIR}/src/web/assemble.py
          --source ${CMAKE_SOURCE_DIR}/src/web --engine $<TARGET_FILE:vantrel-engine>
          --out ${CMAKE_BINARY_DIR}/index.html
  DEPENDS vantrel-engine ${vantrel_page_sources}
  COMMENT "Assembling index.html")
add_custom_target(vantrel_web DEPENDS ${CMAKE_BINARY_DIR}/index.html)
