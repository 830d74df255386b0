#include "Application.h"

#include "Accessibility.h"
#include "Form.h"
#include "QtImage.h"

#include "PaintError.h"

#include <QFile>
#include <QMessageBox>
#include <QStyleFactory>

TApplication* Application = nullptr;

namespace {
const QString kApplicationIcon = QStringLiteral(":/icons/application.bmp");
}

TApplication::TApplication(int& argc, char** argv)
{
    // Every pointer move must reach the view: a stroke stamps once per move.
    QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
    qt_ = std::make_unique<QApplication>(argc, argv);
    // One look on every desktop, and the classic button and panel shapes drawn the same way.
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    InstallAccessibility();
    if (QFile::exists(kApplicationIcon))
        QApplication::setWindowIcon(QPixmap::fromImage(LoadGlyph(kApplicationIcon)));
    // Names the desktop entry the windows belong to, so docks group them under its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(QUILLO_DESKTOP_ID));
    Application = this;
}

TApplication::~TApplication()
{
    mainForm_.reset();
    if (Application == this)
        Application = nullptr;
}

void TApplication::SetTitle(const QString& title)
{
    title_ = title;
    // Only the name: a display name would be appended to every window's title bar.
    QApplication::setApplicationName(title);
}

void TApplication::AdoptForm(std::unique_ptr<TForm> form)
{
    if (!mainForm_)
        mainForm_ = std::move(form);
    else
        form.release()->setParent(mainForm_.get(), Qt::Window);
}

void TApplication::Run()
{
    if (!mainForm_)
        return;
    mainForm_->Show();
    QApplication::exec();
}

void TApplication::Dispatch(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const painting::PaintError& error) {
        ShowException(QString::fromStdString(error.what()));
    } catch (const std::bad_alloc&) {
        ShowException(QString::fromLatin1(painting::kOutOfResources));
    } catch (const std::exception& error) {
        ShowException(QString::fromStdString(error.what()));
    }
}

QString TApplication::MessageForDisplay(const QString& message)
{
    QByteArray bytes = message.toLocal8Bit();
    if (!bytes.isEmpty() && static_cast<unsigned char>(bytes.back()) > '.')
        return message + QLatin1Char('.');
    return message;
}

void TApplication::ReleaseCapture()
{
    if (QWidget* grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    if (auto cancel = std::exchange(cancelCapture_, nullptr))
        cancel();
}

void TApplication::ShowException(const QString& message)
{
    ReleaseCapture();
    QWidget* owner = QApplication::activeWindow();
    if (!owner)
        owner = mainForm_.get();
    QMessageBox box(QMessageBox::Critical, title_, MessageForDisplay(message), QMessageBox::Ok, owner);
    box.exec();
}
