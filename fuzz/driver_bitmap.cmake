# The render drivers' bitmap calls (SetDIBits, StretchDIBits, GetDIBits) on the GDI display and printer drivers
# and the PostScript driver, and the PostScript driver's document calls, seeded with a few inputs of each road.
tv_add_fuzzer(driver_bitmap_fuzzer ${CMAKE_CURRENT_LIST_DIR}/driver_bitmap_fuzzer.cpp LIBS tvge platform_gdiplus
              SEEDS ${TV_FUZZ_CORPUS}/driver_bitmap)
