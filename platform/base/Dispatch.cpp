#include "Dispatch.h"

#include "ErrorBox.h"
#include "Messages.h"

#include <QString>

#include <exception>
#include <new>

void Dispatch(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::bad_alloc&) {
        ShowException(QString::fromLatin1(painting::kOutOfResources));
    } catch (const std::exception& error) {
        ShowException(QString::fromStdString(error.what()));
    }
}
