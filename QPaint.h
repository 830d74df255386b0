// The main window: its components, laid out by the form description, and its handlers.
#pragma once

#include "Dialogs.h"
#include "Form.h"
#include "ImageView.h"
#include "Menu.h"
#include "Panel.h"
#include "Shape.h"
#include "SpeedButton.h"
#include "StatusBar.h"
#include "Types.h"

class TfmMain : public TForm {
    Q_OBJECT
    Q_PROPERTY(TMainMenu* muMenu MEMBER muMenu)
    Q_PROPERTY(TMenuItem* miFile MEMBER miFile)
    Q_PROPERTY(TMenuItem* miHelp MEMBER miHelp)
    Q_PROPERTY(TMenuItem* miNew MEMBER miNew)
    Q_PROPERTY(TMenuItem* miAbout MEMBER miAbout)
    Q_PROPERTY(TMenuItem* miOpen MEMBER miOpen)
    Q_PROPERTY(TMenuItem* miSave MEMBER miSave)
    Q_PROPERTY(TMenuItem* miSaveAs MEMBER miSaveAs)
    Q_PROPERTY(TMenuItem* muSeperator MEMBER muSeperator)
    Q_PROPERTY(TMenuItem* miExit MEMBER miExit)
    Q_PROPERTY(TPanel* PaButtons MEMBER PaButtons)
    Q_PROPERTY(TStatusBar* StatusBar MEMBER StatusBar)
    Q_PROPERTY(TSpeedButton* bnPaint MEMBER bnPaint)
    Q_PROPERTY(TSpeedButton* bnSpray MEMBER bnSpray)
    Q_PROPERTY(TSpeedButton* bnDraw MEMBER bnDraw)
    Q_PROPERTY(TSpeedButton* bnLine MEMBER bnLine)
    Q_PROPERTY(TSpeedButton* bnFill MEMBER bnFill)
    Q_PROPERTY(TSpeedButton* bnPal MEMBER bnPal)
    Q_PROPERTY(TSpeedButton* bnSquare MEMBER bnSquare)
    Q_PROPERTY(TSpeedButton* bnCircle MEMBER bnCircle)
    Q_PROPERTY(TColorDialog* dlgColor MEMBER dlgColor)
    Q_PROPERTY(TPanel* PaPaint MEMBER PaPaint)
    Q_PROPERTY(TImage* imMain MEMBER imMain)
    Q_PROPERTY(TShape* shpGrid MEMBER shpGrid)
    Q_PROPERTY(TSpeedButton* bnClear MEMBER bnClear)
    Q_PROPERTY(TSavePictureDialog* dlgSave MEMBER dlgSave)
    Q_PROPERTY(TOpenDialog* DLGOPEn MEMBER DLGOPEn)

public:
    explicit TfmMain(QWidget* owner = nullptr);

    TMainMenu* muMenu = nullptr;
    TMenuItem* miFile = nullptr;
    TMenuItem* miHelp = nullptr;
    TMenuItem* miNew = nullptr;
    TMenuItem* miAbout = nullptr;
    TMenuItem* miOpen = nullptr;
    TMenuItem* miSave = nullptr;
    TMenuItem* miSaveAs = nullptr;
    TMenuItem* muSeperator = nullptr;
    TMenuItem* miExit = nullptr;
    TPanel* PaButtons = nullptr;
    TStatusBar* StatusBar = nullptr;
    TSpeedButton* bnPaint = nullptr;
    TSpeedButton* bnSpray = nullptr;
    TSpeedButton* bnDraw = nullptr;
    TSpeedButton* bnLine = nullptr;
    TSpeedButton* bnFill = nullptr;
    TSpeedButton* bnPal = nullptr;
    TSpeedButton* bnSquare = nullptr;
    TSpeedButton* bnCircle = nullptr;
    TColorDialog* dlgColor = nullptr;
    TPanel* PaPaint = nullptr;
    TImage* imMain = nullptr;
    TShape* shpGrid = nullptr;
    TSpeedButton* bnClear = nullptr;
    TSavePictureDialog* dlgSave = nullptr;
    TOpenDialog* DLGOPEn = nullptr;

public slots:
    // Bound by name from the form description.
    void miNewClick(TObject* Sender);
    void imMainMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void imMainMouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
    void imMainMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void bnPalClick(TObject* Sender);
    void bnClearClick(TObject* Sender);
    void miOpenClick(TObject* Sender);
    void miSaveAsClick(TObject* Sender);
};

extern TfmMain* fmMain;
// True from a press on the view to the release that ends it.
extern bool Painting;
