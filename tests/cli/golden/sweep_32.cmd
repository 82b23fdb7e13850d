sweep --mode 32 --base 401000 {dir}/code32.bin
