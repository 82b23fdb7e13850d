decode --mode 32 --address 0x401000 --tokens 8b848b 00010000
