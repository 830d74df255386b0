#include "QPaint.h"

#include "FormLoader.h"

#include "FillTool.h"
#include "SprayStamp.h"

using painting::clWhite;

TfmMain* fmMain = nullptr;
bool Painting = false;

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
    StatusBar->SetPanelText(1, QStringLiteral("(%1,%2)").arg(X).arg(Y));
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
