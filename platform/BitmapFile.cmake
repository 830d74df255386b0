# Loading and saving pictures as BMP files; Qt for file names and embedded PNG and JPEG.
add_library(quillo_bitmapfile STATIC
    ${CMAKE_CURRENT_LIST_DIR}/BitmapFile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BitmapFile.h
)
target_include_directories(quillo_bitmapfile PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(quillo_bitmapfile PUBLIC quillo_painting Qt6::Gui)
