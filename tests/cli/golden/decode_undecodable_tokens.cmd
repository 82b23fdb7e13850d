decode --mode 64 --tokens 06
