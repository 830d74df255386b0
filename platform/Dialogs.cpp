#include "Dialogs.h"

bool TColorDialog::Execute()
{
    return false;
}

bool TOpenDialog::Execute()
{
    return false;
}

bool TSavePictureDialog::Execute()
{
    return false;
}
