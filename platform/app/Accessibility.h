// Our own controls as assistive technology meets them through Qt's accessibility interfaces
// (AT-SPI on Linux): forms are windows, speed buttons push buttons, the image view a graphic,
// the status bar's panels text. Qt describes its standard widgets by itself. The controls
// send their change notices through AccessibleNotice.h and know nothing of these interfaces.
#pragma once

// Lets Qt ask this layer for the interfaces of its controls; once the application exists.
void InstallAccessibility();
