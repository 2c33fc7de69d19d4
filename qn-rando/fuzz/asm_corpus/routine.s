; a routine with every kind of line
        .org $8000
start:  LDA #<table     ; low byte
        LDX #>table
        STA zp
loop:   LDA (zp),Y
        BEQ done
        STA $2007
        INY
        BNE loop
done:   RTS
COUNT = done - start
table:  .byte "HELLO", 0, 'A'+1, %1010
        .word start, *+2, base
        .res 4, $EA
        .ds 2
@x.y:   JMP (table)
        ASL A
        LDA a:zp,X
