// QuilloPaint: a small painting program with one window.
#include "Application.h"
#include "QPaint.h"

int main(int argc, char** argv)
{
    TApplication application(argc, argv);
    Application->Initialize();
    Application->SetTitle(QStringLiteral("Quillo Paint"));
    Application->CreateForm(fmMain);
    Application->Run();
    return 0;
}
