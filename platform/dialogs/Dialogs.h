// The dialogs a form description can hold, in one include: colour, open and save.
#pragma once

#include "ColorDialog.h"
#include "CommonDialog.h"
#include "DialogStateShield.h"
#include "FileDialogs.h"
