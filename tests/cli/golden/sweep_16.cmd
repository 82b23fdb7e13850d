sweep --mode 16 {dir}/code16.bin
