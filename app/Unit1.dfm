object Form1: TForm1
  BorderStyle = bsDialog
  Caption = 'Duriraz Pro Q7/M Mux-test reader.'
  ClientHeight = 153
  ClientWidth = 555
  Color = clBtnFace
  Font.Name = 'MS Sans Serif'
  Font.Height = -10
  Position = poScreenCenter
  OnCreate = FormCreate
  OnClose = FormClose
  object Label3: TLabel
    Left = 24
    Top = 24
    Width = 157
    Height = 20
    Caption = 'Instrument: not found.'
    Font.Name = 'MS Sans Serif'
    Font.Height = -16
  end
  object Label2: TLabel
    Left = 24
    Top = 56
    Width = 287
    Height = 20
    Caption = 'Memory positions available in instrument:'
    FocusControl = Label1
    Font.Name = 'MS Sans Serif'
    Font.Height = -16
  end
  object Label1: TLabel
    Left = 320
    Top = 56
    Width = 48
    Height = 20
    Caption = 'Label1'
    Font.Name = 'MS Sans Serif'
    Font.Height = -16
  end
  object Button1: TButton
    Left = 8
    Top = 96
    Width = 129
    Height = 25
    Caption = '&Connect instrument'
    TabOrder = 2
    OnClick = Button1Click
  end
  object Button4: TButton
    Left = 144
    Top = 96
    Width = 129
    Height = 25
    Caption = 'C&lear instrument memory'
    TabOrder = 3
    OnClick = Button4Click
  end
  object Button2: TButton
    Left = 280
    Top = 96
    Width = 129
    Height = 25
    Caption = '&Save to file'
    TabOrder = 0
    OnClick = Button2Click
  end
  object Button3: TButton
    Left = 416
    Top = 96
    Width = 129
    Height = 25
    Caption = 'E&xit'
    TabOrder = 1
    OnClick = Button3Click
  end
  object StatusBar1: TStatusBar
    Left = 0
    Top = 134
    Width = 555
    Height = 19
    SimplePanel = True
    SizeGrip = False
  end
  object Timer1: TTimer
    Enabled = False
    Interval = 50
    OnTimer = Timer1Timer
  end
  object Timer3: TTimer
    Enabled = False
    Interval = 3000
    OnTimer = Timer3Timer
  end
  object SaveDialog1: TSaveDialog
  end
end
