; A stand-in for the emulator as a DOS program, for the tests that start it in the real DOSBox:
; an MZ program with a header of its own (relocation table offset 0x1C, no new header: a DOS
; program). It writes FAKEEMU.LOG into its current folder, each line ended by CR LF:
;   its own path, as DOS hands it over after the environment ("C:\TOVIX.EXE")
;   its command tail as it came, leading blank included
;   "open yes" or "open no": whether its first word opens for reading; "open -" when the first
;   word is a switch or there is none
;   the save file it wrote, as the emulator keeps one: the first word with its extension made
;   .SAV, beside the image ("D:\RACER.SAV"); "save -" when it wrote none, "save failed"
;   "read " and the 16 bytes at 0x150 of the image it opened (fewer when it is shorter), "read -"
;   when it opened none
;   "state " and what the save state beside the save held when it started (the save's name with
;   the extension ST0: "D:\RACER.ST0"), "state -" when there was none; it then deletes the state
;   and writes it anew as what it held with one "S" more
; and, when it wrote a save, makes the folder D:\SAVES with D:\SAVES\X.DAT in it and writes
; D:\SHOT.PCX, both holding "WRITTEN BY THE DOS FAKE", as emulators keep screenshots and more;
; then ends with exit code 0. Assemble with `nasm -f bin`.
bits 16
cpu 8086

section header start=0
        db 'MZ'
        dw filesize % 512                 ; bytes in the last page
        dw (filesize + 511) / 512         ; pages of 512 bytes
        dw 0                              ; relocations
        dw 2                              ; header paragraphs
        dw 0x1000                         ; extra paragraphs needed: one 64 KiB segment
        dw 0xFFFF                         ; extra paragraphs wanted
        dw 0                              ; SS, relative to the load segment
        dw 0xFFFE                         ; SP
        dw 0                              ; checksum
        dw main                           ; IP
        dw 0                              ; CS, relative to the load segment
        dw 0x1C                           ; relocation table offset
        dw 0                              ; overlay number
        times 32 - ($ - $$) db 0

section text follows=header vstart=0
main:
        mov ax, cs
        mov ds, ax
        mov [psp], es

        mov ah, 0x3C                      ; create the log
        xor cx, cx
        mov dx, logname
        int 0x21
        jc finish
        mov [log], ax

        ; the program's path follows the environment's strings, their closing zero and a count
        push ds
        mov ds, [es:0x2C]
        xor si, si
skipvar:
        cmp byte [si], 0
        je varsdone
nextchar:
        lodsb
        test al, al
        jnz nextchar
        jmp skipvar
varsdone:
        add si, 3                         ; the closing zero and the string count
        mov dx, si
        xor cx, cx
pathlength:
        lodsb
        test al, al
        jz pathend
        inc cx
        jmp pathlength
pathend:
        mov bx, [cs:log]
        mov ah, 0x40
        int 0x21
        pop ds
        call newline

        ; the command tail: its length at PSP 0x80, the text from 0x81
        xor ch, ch
        mov cl, [es:0x80]
        mov si, 0x81
        mov di, tail
        mov [taillength], cx
copytail:
        jcxz tailcopied
        mov al, [es:si]
        mov [di], al
        inc si
        inc di
        dec cx
        jmp copytail
tailcopied:
        mov dx, tail
        mov cx, [taillength]
        call write
        call newline

        ; the first word: blanks skipped, up to a blank or the tail's end
        mov si, tail
        mov cx, [taillength]
skipblank:
        jcxz toword
        cmp byte [si], ' '
        jne wordstart
        inc si
        dec cx
        jmp skipblank
wordstart:
        cmp byte [si], '-'
        jne wordfound
toword:
        jmp noword
wordfound:
        mov di, first
copyword:
        jcxz wordcopied
        mov al, [si]
        cmp al, ' '
        je wordcopied
        cmp al, 13
        je wordcopied
        mov [di], al
        inc si
        inc di
        dec cx
        jmp copyword
wordcopied:
        mov byte [di], 0
        mov [wordend], di

        mov ax, 0x3D00                    ; open for reading
        mov dx, first
        int 0x21
        jc notopened
        mov [image], ax
        mov bx, ax                        ; the bytes at kReadOffset, to tell images apart
        mov ax, 0x4200
        xor cx, cx
        mov dx, readoffset
        int 0x21
        jc readdone
        mov bx, [image]
        mov ah, 0x3F
        mov cx, readwanted
        mov dx, readbuffer
        int 0x21
        jc readdone
        mov [readlength], ax
readdone:
        mov bx, [image]
        mov ah, 0x3E
        int 0x21
        mov dx, openyes
        mov cx, openyeslength
        jmp openreported
notopened:
        mov dx, openno
        mov cx, opennolength
openreported:
        call write
        call newline

        ; the save file: the word's extension (after the last dot of its last part) made .SAV
        mov si, first
        mov di, [wordend]
findcut:
        cmp di, si
        je nodot
        dec di
        cmp byte [di], '.'
        je cut
        cmp byte [di], '\'
        je nodot
        cmp byte [di], ':'
        je nodot
        jmp findcut
nodot:
        mov di, [wordend]
cut:
        mov word [di], '.S'
        mov word [di + 2], 'AV'
        mov byte [di + 4], 0
        mov [wordend], di
        add word [wordend], 4
        mov ah, 0x3C
        xor cx, cx
        mov dx, first
        int 0x21
        jc savefailed
        mov bx, ax
        mov ah, 0x40
        mov dx, savetext
        mov cx, savetextlength
        int 0x21
        mov ah, 0x3E
        int 0x21
        mov dx, first
        mov cx, [wordend]
        sub cx, first
        call write
        call newline

        ; the save state beside it: the same name with the extension ST0, read first if there
        mov bx, [wordend]
        mov byte [bx - 2], 'T'
        mov byte [bx - 1], '0'
        mov ax, 0x3D00
        mov dx, first
        int 0x21
        jc statemissing
        mov bx, ax
        mov ah, 0x3F
        mov cx, statewanted
        mov dx, statebuffer
        int 0x21
        jc stateunread
        mov [statelength], ax
stateunread:
        mov ah, 0x3E
        int 0x21
statemissing:
        mov ah, 0x41                      ; deleted, then made anew
        mov dx, first
        int 0x21
        mov ah, 0x3C
        xor cx, cx
        mov dx, first
        int 0x21
        jc readline
        mov bx, ax
        mov cx, [statelength]
        cmp cx, 0xFFFF
        jne stateknown
        xor cx, cx
stateknown:
        mov ah, 0x40
        mov dx, statebuffer
        int 0x21
        mov ah, 0x40
        mov cx, 1
        mov dx, statemark
        int 0x21
        mov ah, 0x3E
        int 0x21
        mov ah, 0x39                      ; a folder of its own (there already: fine)
        mov dx, savesname
        int 0x21
        mov dx, extraname
        call makefile
        mov dx, shotname
        call makefile
        jmp readline
savefailed:
        mov dx, savefail
        mov cx, savefaillength
        call write
        call newline
        jmp readline

noword:
        mov dx, opennone
        mov cx, opennonelength
        call write
        call newline
        mov dx, savenone
        mov cx, savenonelength
        call write
        call newline

readline:
        mov dx, readprefix
        mov cx, readprefixlength
        call write
        cmp word [readlength], 0xFFFF
        je readnone
        mov dx, readbuffer
        mov cx, [readlength]
        call write
        jmp readended
readnone:
        mov dx, nothing
        mov cx, 1
        call write
readended:
        call newline
        mov dx, stateprefix
        mov cx, stateprefixlength
        call write
        cmp word [statelength], 0xFFFF
        je statenone
        mov dx, statebuffer
        mov cx, [statelength]
        call write
        jmp stateended
statenone:
        mov dx, nothing
        mov cx, 1
        call write
stateended:
        call newline

finish:
        mov ax, 0x4C00
        int 0x21

; writes CX bytes from DS:DX to the log
write:
        mov bx, [log]
        mov ah, 0x40
        int 0x21
        ret

newline:
        mov dx, crlf
        mov cx, 2
        jmp write

; makes the file named at DS:DX, holding extratext
makefile:
        mov ah, 0x3C
        xor cx, cx
        int 0x21
        jc made
        mov bx, ax
        mov ah, 0x40
        mov dx, extratext
        mov cx, extratextlength
        int 0x21
        mov ah, 0x3E
        int 0x21
made:
        ret

logname         db 'FAKEEMU.LOG', 0
savesname       db 'D:\SAVES', 0
extraname       db 'D:\SAVES\X.DAT', 0
shotname        db 'D:\SHOT.PCX', 0
extratext       db 'WRITTEN BY THE DOS FAKE'
extratextlength equ $ - extratext
crlf            db 13, 10
openyes         db 'open yes'
openyeslength   equ $ - openyes
openno          db 'open no'
opennolength    equ $ - openno
opennone        db 'open -'
opennonelength  equ $ - opennone
savenone        db 'save -'
savenonelength  equ $ - savenone
savefail        db 'save failed'
savefaillength  equ $ - savefail
savetext        db 'SAVED BY THE DOS FAKE'
savetextlength  equ $ - savetext
stateprefix     db 'state '
stateprefixlength equ $ - stateprefix
statemark       db 'S'
statewanted     equ 32
statelength     dw 0xFFFF
statebuffer     times statewanted db 0
readprefix      db 'read '
readprefixlength equ $ - readprefix
nothing         db '-'
readoffset      equ 0x150
readwanted      equ 16
readlength      dw 0xFFFF
image           dw 0
readbuffer      times readwanted db 0
psp             dw 0
log             dw 0
taillength      dw 0
wordend         dw 0
tail            times 128 db 0
first           times 132 db 0
filesize        equ 32 + ($ - $$)
