// The application object over QApplication: the title, the main form, the run loop, and
// the one place where every failure of a handler ends up, shown in the error box.
#pragma once

#include "Dispatch.h"

#include <QApplication>
#include <QString>

#include <functional>
#include <memory>
#include <new>

class TForm;

class TApplication {
public:
    TApplication(int& argc, char** argv);
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    void Initialize() {}
    QString Title() const { return title_; }
    void SetTitle(const QString& title);

    // Creates the form; the first one becomes the main form. `reference` points at the form
    // while it is being built, so that code run by its construction finds it there. A
    // failure is shown in the error box and leaves `reference` null.
    template <typename Form>
    void CreateForm(Form*& reference)
    {
        static_assert(alignof(Form) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
        reference = nullptr;
        Dispatch([&] {
            void* memory = ::operator new(sizeof(Form));
            reference = static_cast<Form*>(memory);
            try {
                ::new (memory) Form();
            } catch (...) {
                reference = nullptr;
                ::operator delete(memory);
                throw;
            }
            AdoptForm(std::unique_ptr<TForm>(reference));
        });
    }
    TForm* MainForm() const { return mainForm_.get(); }

    // Shows the main form and processes events until it closes.
    void Run();

    // Runs a handler; anything it raises is stopped here and shown, and the program goes on.
    void Dispatch(const std::function<void()>& handler) { ::Dispatch(handler); }
    void ShowException(const QString& message) { ::ShowException(message); }
    // The message as the error box shows it, after the full-stop rule.
    static QString MessageForDisplay(const QString& message) { return ::MessageForDisplay(message); }

    // The control that holds the pointer for a left drag, told when the error box takes it.
    void SetCaptureControl(std::function<void()> cancel) { ::SetCaptureControl(std::move(cancel)); }
    void ReleaseCapture() { ::ReleaseCapture(); }

private:
    void AdoptForm(std::unique_ptr<TForm> form);

    std::unique_ptr<QApplication> qt_;
    QString title_;
    std::unique_ptr<TForm> mainForm_;
};

extern TApplication* Application;
