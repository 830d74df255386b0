// Keeps Qt's own dialogs from writing the settings file every Qt program of the user shares.
#pragma once

#include <memory>

class QTemporaryDir;

// While one lives, Qt's own dialogs keep what they remember (custom colours, recent
// folders, view settings) in a private folder that is removed afterwards, instead of the
// settings file that every Qt program of the user shares.
class DialogStateShield {
public:
    DialogStateShield();
    ~DialogStateShield();
    DialogStateShield(const DialogStateShield&) = delete;
    DialogStateShield& operator=(const DialogStateShield&) = delete;

private:
    std::unique_ptr<QTemporaryDir> folder_;
};
