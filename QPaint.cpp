#include "QPaint.h"

#include "FormLoader.h"

#include "FillTool.h"
#include "SprayStamp.h"

using painting::clWhite;

TfmMain* fmMain = nullptr;
bool Painting = false;

namespace {

// Writes `value` in decimal, a minus before it if negative, at `at`; returns the end.
char16_t* WriteNumber(char16_t* at, int value)
{
    unsigned magnitude = value < 0 ? 0u - unsigned(value) : unsigned(value);
    if (value < 0)
        *at++ = u'-';
    char16_t digits[10];
    int count = 0;
    do {
        digits[count++] = char16_t(u'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    while (count)
        *at++ = digits[--count];
    return at;
}

// The readout of a position, "(X,Y)": written once into place, on every move of the pointer.
QString PositionText(int x, int y)
{
    char16_t text[2 * 11 + 3];
    char16_t* end = text;
    *end++ = u'(';
    end = WriteNumber(end, x);
    *end++ = u',';
    end = WriteNumber(end, y);
    *end++ = u')';
    return QString(reinterpret_cast<const QChar*>(text), end - text);
}

} // namespace

TfmMain::TfmMain(QWidget* owner) : TForm(owner)
{
    LoadForm(*this);
}

void TfmMain::imMainMouseDown(TObject*, TMouseButton, TShiftState, int X, int Y)
{
    painting::Canvas* canvas = imMain->Canvas();
    canvas->SetBrushColor(dlgColor->Color);
    canvas->SetPenColor(dlgColor->Color);
    Painting = true;
    if (bnSpray->Down())
        painting::SprayStamp(*canvas, X, Y, dlgColor->Color);
    else if (bnFill->Down())
        painting::FillAt(*canvas, X, Y, dlgColor->Color);
}

void TfmMain::imMainMouseMove(TObject*, TShiftState, int X, int Y)
{
    StatusBar->SetPanelText(1, PositionText(X, Y));
    if (Painting && bnSpray->Down())
        painting::SprayStamp(*imMain->Canvas(), X, Y, dlgColor->Color);
}

void TfmMain::imMainMouseUp(TObject*, TMouseButton, TShiftState, int, int)
{
    Painting = false;
}

void TfmMain::bnPalClick(TObject*)
{
    dlgColor->Execute();
}

void TfmMain::bnClearClick(TObject*)
{
    const int W = imMain->Width();
    const int H = imMain->Height();
    imMain->Canvas()->Rectangle(0, 0, W, H);
}

void TfmMain::miNewClick(TObject* Sender)
{
    TBitmap* bitmap = imMain->Picture()->Bitmap();
    bitmap->SetHeight(fmMain->Height());
    bitmap->SetWidth(fmMain->Width());
    // The view fills its panel, so the layout puts it straight back to its own size.
    imMain->SetHeight(fmMain->Height());
    imMain->SetWidth(fmMain->Width());
    imMain->Canvas()->SetBrushColor(clWhite);
    imMain->Canvas()->SetPenColor(clWhite);
    bnClearClick(Sender);
}

void TfmMain::miOpenClick(TObject*)
{
    if (!DLGOPEn->Execute())
        return;
    const QString FileName = DLGOPEn->FileName;
    imMain->Picture()->Bitmap()->LoadFromFile(FileName);
}

void TfmMain::miSaveAsClick(TObject*)
{
    if (!dlgSave->Execute())
        return;
    const QString FileName = dlgSave->FileName;
    imMain->Picture()->Bitmap()->SaveToFile(FileName);
}
