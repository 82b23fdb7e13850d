decode --mode 32 --address FFFFFFF0 e8 00010000
