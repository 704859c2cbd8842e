; Builds small layered documents in GIMP 2.10 from the pictures of inputs/ and saves each twice:
; as GIMP writes the layered file (<case>.psd) and as GIMP flattens it (<case>.png). Every layer
; blends and composites in perceptual RGB with the union composite, as the layered file composes.
;   make_writers.sh runs it in GIMP's console batch mode (after oracle.scm, whose helpers it uses).

(define (writers-psd img out name)
  (let ((path (string-append out "/" name ".psd")))
    ; compression 1 is RLE (PackBits) in GIMP's PSD writer
    (file-psd-save RUN-NONINTERACTIVE img (car (gimp-image-get-active-drawable img)) path path 1 0)))

; Flattens a copy as 8-bit RGB(A) and writes it as PNG.
(define (writers-png img out name)
  (let* ((copy (car (gimp-image-duplicate img))))
    (if (not (= (car (gimp-image-base-type copy)) RGB)) (gimp-image-convert-rgb copy))
    (if (not (= (car (gimp-image-get-precision copy)) PRECISION-U8-GAMMA))
        (gimp-image-convert-precision copy PRECISION-U8-GAMMA))
    (let* ((layer (car (gimp-image-merge-visible-layers copy CLIP-TO-IMAGE)))
           (path (string-append out "/" name ".png")))
      (gimp-layer-resize-to-image-size layer)
      (file-png-save2 RUN-NONINTERACTIVE copy layer path path 0 9 0 0 0 0 0 0 0)
      (gimp-image-delete copy))))

(define (writers-save img out name)
  (writers-psd img out name)
  (writers-png img out name)
  (gimp-image-delete img))

; A layer of in/<name>.png cut to `w` x `h` and moved to (x, y) (partly off the canvas when the
; box leaves it).
(define (writers-piece img in name parent mode opacity x y w h)
  (let ((layer (oracle-layer img in name parent mode opacity)))
    (gimp-layer-resize layer w h 0 0)
    (gimp-layer-set-offsets layer x y)
    layer))

(define (writers-take l n) (if (or (= n 0) (null? l)) '() (cons (car l) (writers-take (cdr l) (- n 1)))))
(define (writers-drop l n) (if (or (= n 0) (null? l)) l (writers-drop (cdr l) (- n 1))))

; The tile of in/tile.png in each of `modes` (oracle.scm's list), four to a row, over the backdrop;
; each layer named for its mode.
(define (writers-modes in out name modes)
  (let ((img (oracle-image in)) (i 0))
    (for-each (lambda (m)
                (gimp-item-set-name
                  (writers-piece img in "tile" 0 (cadr m) 100 (* 16 (modulo i 4)) (* 16 (quotient i 4)) 16 16)
                  (car m))
                (set! i (+ i 1)))
              modes)
    (writers-save img out name)))

(define (writers-all in out)
  ; every blend mode GIMP shares with the format, 16 a document
  (writers-modes in out "gimp-modes-1" (writers-take oracle-modes 16))
  (writers-modes in out "gimp-modes-2" (writers-drop oracle-modes 16))
  ; modes and opacity over the backdrop
  (let ((img (oracle-image in)))
    (oracle-layer img in "top2" 0 LAYER-MODE-MULTIPLY 100)
    (oracle-layer img in "top" 0 LAYER-MODE-SCREEN 60)
    (oracle-layer img in "shape" 0 LAYER-MODE-DIFFERENCE 100)
    (writers-save img out "gimp-modes"))
  ; a user mask, and a mask that is switched off
  (let* ((img (oracle-image in))
         (off (oracle-layer img in "top2" 0 LAYER-MODE-NORMAL 50))
         (top (oracle-layer img in "top" 0 LAYER-MODE-NORMAL 100)))
    (oracle-mask img in top)
    (oracle-mask img in off)
    (gimp-layer-set-apply-mask off FALSE)
    (writers-save img out "gimp-masks"))
  ; layers partly off the canvas on every side, one of them masked, and one that the canvas misses
  (let ((img (oracle-image in)))
    (writers-piece img in "top2" 0 LAYER-MODE-NORMAL 100 -12 40 40 30)
    (writers-piece img in "top" 0 LAYER-MODE-MULTIPLY 100 44 -10 40 36)
    (oracle-mask img in (writers-piece img in "shape" 0 LAYER-MODE-NORMAL 90 20 20 64 64))
    (writers-piece img in "top2" 0 LAYER-MODE-NORMAL 100 70 70 10 10)
    (writers-save img out "gimp-offsets"))
  ; groups: a masked group at 80 % holding a multiply layer and a hidden layer, a pass-through group
  ; holding a screen layer, and a hidden group
  (let* ((img (oracle-image in))
         (hidden (oracle-group img 0 LAYER-MODE-NORMAL 100))
         (pass (oracle-group img 0 LAYER-MODE-PASS-THROUGH 100))
         (masked (oracle-group img 0 LAYER-MODE-NORMAL 80)))
    (oracle-layer img in "top" hidden LAYER-MODE-NORMAL 100)
    (gimp-item-set-visible hidden FALSE)
    (oracle-layer img in "shape" pass LAYER-MODE-SCREEN 100)
    (oracle-layer img in "top2" masked LAYER-MODE-MULTIPLY 100)
    (gimp-item-set-visible (oracle-layer img in "top" masked LAYER-MODE-NORMAL 100) FALSE)
    (oracle-mask img in masked)
    (writers-save img out "gimp-groups"))
  ; 16 bits a sample (perceptual), a mask and an offset layer
  (let ((img (oracle-image in)))
    (gimp-image-convert-precision img PRECISION-U16-GAMMA)
    (oracle-layer img in "top2" 0 LAYER-MODE-OVERLAY 70)
    (oracle-mask img in (writers-piece img in "top" 0 LAYER-MODE-NORMAL 100 -8 8 64 48))
    (writers-save img out "gimp-16bit"))
  ; a grey document: modes, opacity, a mask, an offset layer
  (let ((img (oracle-image in)))
    (gimp-image-convert-grayscale img)
    (oracle-layer img in "top2" 0 LAYER-MODE-MULTIPLY 100)
    (oracle-mask img in (writers-piece img in "top" 0 LAYER-MODE-NORMAL 80 10 -6 60 50))
    (writers-save img out "gimp-grey"))
  ; 16 bits a sample in linear light (GIMP stores the samples linear, with a linear profile)
  (let ((img (oracle-image in)))
    (gimp-image-convert-precision img PRECISION-U16-LINEAR)
    (oracle-layer img in "top2" 0 LAYER-MODE-MULTIPLY 100)
    (oracle-mask img in (writers-piece img in "top" 0 LAYER-MODE-NORMAL 60 8 -8 48 64))
    (writers-save img out "gimp-linear"))
  ; a grey document of 16 bits a sample
  (let ((img (oracle-image in)))
    (gimp-image-convert-grayscale img)
    (gimp-image-convert-precision img PRECISION-U16-GAMMA)
    (oracle-layer img in "top2" 0 LAYER-MODE-SCREEN 70)
    (oracle-mask img in (writers-piece img in "shape" 0 LAYER-MODE-NORMAL 100 -10 0 64 64))
    (writers-save img out "gimp-grey16"))
  ; an indexed document, which is not drawn
  (let ((img (oracle-image in)))
    (oracle-layer img in "top" 0 LAYER-MODE-NORMAL 100)
    (gimp-image-convert-indexed img CONVERT-DITHER-NONE CONVERT-PALETTE-GENERATE 16 FALSE FALSE "")
    (writers-psd img out "gimp-indexed")
    (gimp-image-delete img)))
