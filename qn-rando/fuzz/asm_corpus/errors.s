LDA#5
a: NOP
.byte 1,,2
SIZE = later - 1
later: BNE later,X
.org $FFFF
NOP
NOP
