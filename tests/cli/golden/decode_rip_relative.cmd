decode --mode 64 --address 7ff6a0001000 48 8b 05 10 00 00 00
