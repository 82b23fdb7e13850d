decode --mode 16 --address 1000 8b 46fe
