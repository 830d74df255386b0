// Our own controls as assistive technology meets them through Qt's accessibility interfaces
// (AT-SPI on Linux): forms are windows, speed buttons push buttons, the image view a graphic,
// the status bar's panels text. Qt describes its standard widgets by itself.
#pragma once

class TImage;
class TSpeedButton;
class TStatusBar;

// Lets Qt ask this layer for the interfaces of its controls; once the application exists.
void InstallAccessibility();

// Changes assistive technology cannot notice by itself; each tells it only when one listens.
void AccessibleDownChanged(TSpeedButton* button);
void AccessiblePanelTextChanged(TStatusBar* bar, int index);
void AccessiblePictureSizeChanged(TImage* view);
