object F: TF
  Caption = 'a'#13#10'b'
  object B: TButton
    Left = 8
    OnClick = B1
  end
end
