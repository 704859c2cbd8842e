; Flattens the small layer pictures of inputs/ in GIMP 2.10 and writes one PNG per case to the
; output folder. Every layer blends and composites in perceptual (gamma-encoded) RGB with the
; union composite, which is how the layered file format composes; a clipped layer is a layer with
; the clip-to-backdrop composite inside a normal group holding its base.
;   make_expected.sh runs it in GIMP's console batch mode.

(define (oracle-perceptual layer composite)
  (gimp-layer-set-blend-space layer LAYER-COLOR-SPACE-RGB-PERCEPTUAL)
  (gimp-layer-set-composite-space layer LAYER-COLOR-SPACE-RGB-PERCEPTUAL)
  (gimp-layer-set-composite-mode layer composite))

(define (oracle-image in)
  (let* ((path (string-append in "/backdrop.png"))
         (img (car (gimp-file-load RUN-NONINTERACTIVE path path))))
    (oracle-perceptual (car (gimp-image-get-active-layer img)) LAYER-COMPOSITE-UNION)
    img))

; Loads in/<name>.png as a layer on top of `parent` (0: the image itself).
(define (oracle-layer img in name parent mode opacity)
  (let ((layer (car (gimp-file-load-layer RUN-NONINTERACTIVE img (string-append in "/" name ".png")))))
    (gimp-image-insert-layer img layer parent 0)
    (gimp-layer-set-mode layer mode)
    (gimp-layer-set-opacity layer opacity)
    (oracle-perceptual layer LAYER-COMPOSITE-UNION)
    layer))

(define (oracle-group img parent mode opacity)
  (let ((group (car (gimp-layer-group-new img))))
    (gimp-image-insert-layer img group parent 0)
    (gimp-layer-set-mode group mode)
    (gimp-layer-set-opacity group opacity)
    (if (not (= mode LAYER-MODE-PASS-THROUGH)) (oracle-perceptual group LAYER-COMPOSITE-UNION))
    group))

; Gives `layer` the mask of in/mask.png, taken from the alpha of in/mask-alpha.png (alpha keeps
; its values; grey pasted into a mask would be read as linear light).
(define (oracle-mask img in layer)
  (let* ((mask (car (gimp-layer-create-mask layer ADD-MASK-WHITE)))
         (holder (car (gimp-file-load-layer RUN-NONINTERACTIVE img (string-append in "/mask-alpha.png")))))
    (gimp-layer-add-mask layer mask)
    (gimp-image-insert-layer img holder 0 0)
    (let ((from (car (gimp-layer-create-mask holder ADD-MASK-ALPHA))))
      (gimp-layer-add-mask holder from)
      (gimp-edit-copy from)
      (gimp-floating-sel-anchor (car (gimp-edit-paste mask TRUE))))
    (gimp-image-remove-layer img holder)))

(define (oracle-save img out name)
  (let* ((layer (car (gimp-image-merge-visible-layers img CLIP-TO-IMAGE)))
         (path (string-append out "/" name ".png")))
    (file-png-save2 RUN-NONINTERACTIVE img layer path path 0 9 0 0 0 0 0 0 0)
    (gimp-image-delete img)))

; backdrop, then top.png in `mode` at 100 %.
(define (oracle-mode in out name mode)
  (let ((img (oracle-image in)))
    (oracle-layer img in "top" 0 mode 100)
    (oracle-save img out name)))

(define oracle-modes
  (list (list "mode-norm" LAYER-MODE-NORMAL) (list "mode-dark" LAYER-MODE-DARKEN-ONLY)
        (list "mode-mul" LAYER-MODE-MULTIPLY) (list "mode-idiv" LAYER-MODE-BURN)
        (list "mode-lbrn" LAYER-MODE-LINEAR-BURN) (list "mode-dkCl" LAYER-MODE-LUMA-DARKEN-ONLY)
        (list "mode-lite" LAYER-MODE-LIGHTEN-ONLY) (list "mode-scrn" LAYER-MODE-SCREEN)
        (list "mode-div" LAYER-MODE-DODGE) (list "mode-lddg" LAYER-MODE-ADDITION)
        (list "mode-lgCl" LAYER-MODE-LUMA-LIGHTEN-ONLY) (list "mode-over" LAYER-MODE-OVERLAY)
        (list "mode-sLit" LAYER-MODE-SOFTLIGHT) (list "mode-hLit" LAYER-MODE-HARDLIGHT)
        (list "mode-vLit" LAYER-MODE-VIVID-LIGHT) (list "mode-lLit" LAYER-MODE-LINEAR-LIGHT)
        (list "mode-pLit" LAYER-MODE-PIN-LIGHT) (list "mode-hMix" LAYER-MODE-HARD-MIX)
        (list "mode-diff" LAYER-MODE-DIFFERENCE) (list "mode-smud" LAYER-MODE-EXCLUSION)
        (list "mode-fsub" LAYER-MODE-SUBTRACT) (list "mode-fdiv" LAYER-MODE-DIVIDE)))

(define (oracle-all in out)
  (for-each (lambda (m) (oracle-mode in out (car m) (cadr m))) oracle-modes)
  ; opacity
  (let ((img (oracle-image in)))
    (oracle-layer img in "top" 0 LAYER-MODE-NORMAL 40)
    (oracle-save img out "opacity-40"))
  ; a user mask
  (let* ((img (oracle-image in)) (top (oracle-layer img in "top" 0 LAYER-MODE-NORMAL 100)))
    (oracle-mask img in top)
    (oracle-save img out "mask"))
  ; a hidden layer under a visible one
  (let* ((img (oracle-image in)) (top (oracle-layer img in "top" 0 LAYER-MODE-NORMAL 100)))
    (gimp-item-set-visible top FALSE)
    (oracle-layer img in "top2" 0 LAYER-MODE-MULTIPLY 70)
    (oracle-save img out "hidden"))
  ; a multiply layer in an isolated and in a pass-through group
  (let* ((img (oracle-image in)) (g (oracle-group img 0 LAYER-MODE-NORMAL 100)))
    (oracle-layer img in "top" g LAYER-MODE-MULTIPLY 100)
    (oracle-save img out "group-isolated"))
  (let* ((img (oracle-image in)) (g (oracle-group img 0 LAYER-MODE-PASS-THROUGH 100)))
    (oracle-layer img in "top" g LAYER-MODE-MULTIPLY 100)
    (oracle-save img out "group-pass"))
  ; an isolated group at half opacity, screened inside, multiplied as a whole
  (let* ((img (oracle-image in)) (g (oracle-group img 0 LAYER-MODE-MULTIPLY 50)))
    (oracle-layer img in "top2" g LAYER-MODE-NORMAL 100)
    (oracle-layer img in "top" g LAYER-MODE-SCREEN 100)
    (oracle-save img out "group-multiply-50"))
  ; a group with a mask
  (let* ((img (oracle-image in)) (g (oracle-group img 0 LAYER-MODE-NORMAL 100)))
    (oracle-layer img in "top2" g LAYER-MODE-NORMAL 100)
    (oracle-mask img in g)
    (oracle-save img out "group-mask"))
  ; clipping: top2 (normal) and top (multiply, 80 %) clipped to the disc
  (let* ((img (oracle-image in)) (g (oracle-group img 0 LAYER-MODE-NORMAL 100)))
    (oracle-layer img in "shape" g LAYER-MODE-NORMAL 100)
    (oracle-perceptual (oracle-layer img in "top2" g LAYER-MODE-NORMAL 100) LAYER-COMPOSITE-CLIP-TO-BACKDROP)
    (oracle-perceptual (oracle-layer img in "top" g LAYER-MODE-MULTIPLY 80) LAYER-COMPOSITE-CLIP-TO-BACKDROP)
    (oracle-save img out "clip")))
