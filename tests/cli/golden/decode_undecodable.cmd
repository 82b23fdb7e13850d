decode --mode 64 --address 7FF6A0001000 FEF8
