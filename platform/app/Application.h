// The application object over QApplication: the title, the main form and the run loop. A
// failure while a form is built is shown in the error box, as base's Dispatch shows a handler's.
#pragma once

#include "Dispatch.h"

#include <QApplication>
#include <QString>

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

private:
    void AdoptForm(std::unique_ptr<TForm> form);

    std::unique_ptr<QApplication> qt_;
    std::unique_ptr<TForm> mainForm_;
};

extern TApplication* Application;
