// Builds a form from its description: a JSON resource named after the form's class that
// lists the components in creation order with their settings and the handlers of their
// events. Components land in the form's published fields; handlers are found by name.
#pragma once

#include <QString>

class TForm;

// Reads the resource ":/<CLASSNAME>", e.g. ":/TFMMAIN" for TfmMain.
void LoadForm(TForm& form);
void LoadForm(TForm& form, const QString& resourceName);
