sweep --mode 32 --base 0x401000 {dir}/code32.bin --offset 6 --length 10
