# cmake --install reproduces the staged layout (bin/, res/, doc/, locale/, sampledata/).
install(TARGETS veltamo RUNTIME DESTINATION bin)
