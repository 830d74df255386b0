// QuilloPaint: a small painting program with one window.
#include "Application.h"
#include "QPaint.h"

#include <csignal>

int main(int argc, char** argv)
{
    // A pipe whose reader has gone fails the write that meets it, and the save says so,
    // instead of ending the program with the picture.
    std::signal(SIGPIPE, SIG_IGN);
    TApplication application(argc, argv);
    Application->Initialize();
    Application->SetTitle(QStringLiteral("Quillo Paint"));
    Application->CreateForm(fmMain);
    Application->Run();
    return 0;
}
