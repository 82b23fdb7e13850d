sweep --mode 64 --base 7ff6a0001000 {dir}/code64.bin
