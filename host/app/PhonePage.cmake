# The phone page's files become resources of Telora.exe: tools/phonepage/
# bundle.sh assembles them (with the QR encoder from Debian's
# node-qrcode-generator) at build time, and a resource script and a table of
# their paths and types are written beside them.
set(TELORA_PAGE_DIR ${CMAKE_BINARY_DIR}/phonepage/web)
# path, then content type; the order gives the resource numbers.
set(TELORA_PAGE_FILES
    "index.html|text/html"
    "app.css|text/css"
    "app.js|text/javascript"
    "i18n.js|text/javascript"
    "manifest.webmanifest|application/manifest+json"
    "icon.svg|image/svg+xml"
    "pair.html|text/html"
    "pair.js|text/javascript"
    "qrcode.js|text/javascript")
set(TELORA_PAGE_FIRST_ID 400)

set(pageOutputs)
set(pageRc "// The phone page's files (made by the build).\n")
set(pageTable "// The phone page's files: path, resource number, type (made by the build).\n#pragma once\n\nnamespace telora {\n\nstruct PhonePageEntry {\n    const char* path;\n    int id;\n    const char* contentType;\n};\n\ninline constexpr PhonePageEntry kPhonePageFiles[] = {\n")
set(id ${TELORA_PAGE_FIRST_ID})
foreach(entry ${TELORA_PAGE_FILES})
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 type)
    list(APPEND pageOutputs ${TELORA_PAGE_DIR}/${name})
    string(APPEND pageRc "${id} RCDATA \"${TELORA_PAGE_DIR}/${name}\"\n")
    string(APPEND pageTable "    {\"/${name}\", ${id}, \"${type}\"},\n")
    math(EXPR id "${id} + 1")
endforeach()
string(APPEND pageTable "};\n\n}  // namespace telora\n")
file(WRITE ${CMAKE_BINARY_DIR}/generated/PhonePage.rc "${pageRc}")
file(WRITE ${CMAKE_BINARY_DIR}/generated/PhonePageTable.h "${pageTable}")

file(GLOB_RECURSE pageSources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/res/web/*)
add_custom_command(
    OUTPUT ${pageOutputs}
    COMMAND ${CMAKE_SOURCE_DIR}/tools/phonepage/bundle.sh ${TELORA_PAGE_DIR}
    DEPENDS ${pageSources} ${CMAKE_SOURCE_DIR}/tools/phonepage/bundle.sh
    COMMENT "Assembling the phone page"
    VERBATIM)
add_custom_target(telora_phone_page DEPENDS ${pageOutputs})
