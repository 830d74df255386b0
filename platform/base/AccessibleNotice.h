// Changes assistive technology cannot notice by itself, sent as Qt accessibility events; each
// is sent only while one listens. The interfaces that answer for our controls live above them.
#pragma once

class QObject;

// A toggle was checked or unchecked.
void AccessibleCheckedChanged(QObject* object);
// The name of the object's child `index` changed.
void AccessibleChildNameChanged(QObject* object, int index);
void AccessibleDescriptionChanged(QObject* object);
