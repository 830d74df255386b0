#include "Application.h"

#include "Accessibility.h"
#include "ErrorBox.h"
#include "Form.h"
#include "Glyph.h"
#include "OwnerWindow.h"
#include "ProgressWindow.h"

#include <QFile>
#include <QStyleFactory>

#include <csignal>

TApplication* Application = nullptr;

namespace {
const QString kApplicationIcon = QStringLiteral(":/icons/application.bmp");
}

TApplication::TApplication(int& argc, char** argv)
{
    // Every pointer move must reach the view: a stroke stamps once per move.
    QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
    qt_ = std::make_unique<QApplication>(argc, argv);
    // A save past the file-size limit must fail with a message, not end the program and its picture.
    std::signal(SIGXFSZ, SIG_IGN);
    SetErrorBoxCaption(QString());
    // One look on every desktop, and the classic button and panel shapes drawn the same way.
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    InstallAccessibility();
    // A picture is read and written on a thread of its own while the window shows its progress.
    SetFileWorkWaiter(&WaitForFileWork);
    if (QFile::exists(kApplicationIcon))
        QApplication::setWindowIcon(QPixmap::fromImage(LoadGlyph(kApplicationIcon)));
    // Names the desktop entry the windows belong to, so docks group them under its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(QUILLO_DESKTOP_ID));
    Application = this;
}

TApplication::~TApplication()
{
    mainForm_.reset();
    if (Application == this) {
        SetFileWorkWaiter(nullptr);
        Application = nullptr;
    }
}

void TApplication::SetTitle(const QString& title)
{
    SetErrorBoxCaption(title);
    // Only the name: a display name would be appended to every window's title bar.
    QApplication::setApplicationName(title);
}

void TApplication::AdoptForm(std::unique_ptr<TForm> form)
{
    if (!mainForm_) {
        mainForm_ = std::move(form);
        SetDefaultOwnerWindow(mainForm_.get());
    } else
        form.release()->setParent(mainForm_.get(), Qt::Window);
}

void TApplication::Run()
{
    if (!mainForm_)
        return;
    mainForm_->Show();
    QApplication::exec();
}
